#pragma once

namespace CommonLib {

/// A fixed pause that lets a user see a progress step. It never serves to synchronise, because hosts without a dialog
/// switch pauses off.
void pauseFor(int milliseconds);

/// Pauses are on until this is called.
void setPausesEnabled(bool enabled);

} // namespace CommonLib
