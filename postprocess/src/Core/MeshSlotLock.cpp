#include "Core/MeshSlotLock.h"

#include "Core/Guard.h"
#include "platform/framework/RequestThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <thread>

namespace VelmPostProcess {

/// A place in line. Only its address counts.
struct MeshSlotLock::Turn {};

namespace {

using Turn = MeshSlotLock::Turn;

/// The lock itself: a holder, and the turns of those who wait, first come first served.
struct Line {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id holder;
    /// How often the holder has taken the lock. Written by the holder only.
    int depth = 0;
    std::deque<std::shared_ptr<Turn>> waiting;
    /// Renders that wait for an acknowledgement.
    int awaitingAcknowledgement = 0;

    std::mutex notesMutex;
    std::list<std::function<void()>> notes;
};

/// Never destroyed: a request that the host never answered may still be in line when the process ends.
Line& line()
{
    static auto* const instance = new Line;
    return *instance;
}

thread_local bool thisThreadAcknowledges = false;
/// How many renders this thread is inside.
thread_local int rendersHere = 0;
/// The jobs that this thread has put in line and that have not ended.
thread_local std::shared_ptr<std::atomic<int>> queuedHere;

/// Holding it on this thread is enough to run here and now.
bool holdsLockOutsideRender(Line& line)
{
    const std::lock_guard lock(line.mutex);
    return line.holder == std::this_thread::get_id() && rendersHere == 0;
}

std::shared_ptr<Turn> joinLine(Line& line)
{
    auto turn = std::make_shared<Turn>();
    const std::lock_guard lock(line.mutex);
    line.waiting.push_back(turn);
    return turn;
}

void leaveLine(Line& line, const std::shared_ptr<Turn>& turn)
{
    const std::lock_guard lock(line.mutex);
    line.waiting.erase(std::remove(line.waiting.begin(), line.waiting.end(), turn), line.waiting.end());
    line.changed.notify_all();
}

/// Waits until it is the turn's; false, with the turn still in line, when `mayGiveUp` and a render waits for the host,
/// which might be waiting for this very thread.
bool take(Line& line, const std::shared_ptr<Turn>& turn, bool mayGiveUp)
{
    std::unique_lock lock(line.mutex);
    const auto ours = [&] { return line.holder == std::thread::id() && line.waiting.front() == turn; };
    line.changed.wait(lock, [&] { return ours() || (mayGiveUp && line.awaitingAcknowledgement > 0); });
    if (!ours())
        return false;
    line.waiting.pop_front();
    line.holder = std::this_thread::get_id();
    line.depth = 1;
    return true;
}

/// Takes it when this thread holds it already, or when it is free and nobody is in line.
bool takeAtOnce(Line& line)
{
    const std::lock_guard lock(line.mutex);
    if (line.holder == std::this_thread::get_id()) {
        ++line.depth;
        return true;
    }
    if (line.holder == std::thread::id() && line.waiting.empty()) {
        line.holder = std::this_thread::get_id();
        line.depth = 1;
        return true;
    }
    return false;
}

} // namespace

MeshSlotLock::MeshSlotLock() : MeshSlotLock(std::try_to_lock)
{
    if (!held_)
        held_ = take(line(), joinLine(line()), false);
}

MeshSlotLock::MeshSlotLock(std::try_to_lock_t) : held_(takeAtOnce(line())) {}

MeshSlotLock MeshSlotLock::ifPossible()
{
    Line& line = VelmPostProcess::line();
    if (takeAtOnce(line))
        return MeshSlotLock(true);
    if (!mayWait())
        return MeshSlotLock(false);
    const auto turn = joinLine(line);
    if (take(line, turn, true))
        return MeshSlotLock(true);
    leaveLine(line, turn);
    return MeshSlotLock(false);
}

MeshSlotLock::MeshSlotLock(const std::shared_ptr<Turn>& turn) : held_(take(line(), turn, false)) {}

MeshSlotLock::~MeshSlotLock()
{
    if (!held_)
        return;
    Line& line = VelmPostProcess::line();
    if (line.depth == 1) {
        const std::lock_guard notesLock(line.notesMutex);
        for (const auto& note : line.notes)
            note();
    }
    const std::lock_guard lock(line.mutex);
    if (--line.depth == 0) {
        line.holder = {};
        line.changed.notify_all();
    }
}

/// Hands the turn to a new thread, which runs the job when the turn comes.
MeshSlotLock::Outcome MeshSlotLock::runLater(std::shared_ptr<Turn> turn, std::function<void()> job)
{
    if (!queuedHere)
        queuedHere = std::make_shared<std::atomic<int>>(0);
    ++*queuedHere;
    const auto count = queuedHere;
    const bool started = CommonLib::RequestThreads::start([turn, job = std::move(job), count] {
        resultOrFailure("A queued job", [&] {
            const MeshSlotLock lock(turn);
            job();
            return 0;
        });
        --*count;
    });
    if (started)
        return Outcome::Queued;
    --*count;
    leaveLine(line(), turn);
    return Outcome::NoThread;
}

MeshSlotLock::Outcome MeshSlotLock::runInTurn(std::function<void()> job)
{
    Line& line = VelmPostProcess::line();
    if (holdsLockOutsideRender(line)) {
        job();
        return Outcome::Ran;
    }
    auto turn = joinLine(line);
    if (rendersHere == 0 && mayWait() && take(line, turn, true)) {
        const MeshSlotLock held(true);
        job();
        return Outcome::Ran;
    }
    return runLater(std::move(turn), std::move(job));
}

MeshSlotLock::Outcome MeshSlotLock::runWhenFree(std::function<void()> job)
{
    if (rendersHere == 0) {
        if (const MeshSlotLock here(std::try_to_lock); here.held()) {
            job();
            return Outcome::Ran;
        }
    }
    return runInTurn(std::move(job));
}

MeshSlotLock::Outcome MeshSlotLock::runInLine(std::function<void()> job)
{
    return runLater(joinLine(line()), std::move(job));
}

bool MeshSlotLock::hasQueuedWork()
{
    return queuedHere && *queuedHere > 0;
}

void MeshSlotLock::noteAcknowledgingThread()
{
    thisThreadAcknowledges = true;
}

bool MeshSlotLock::mayWait()
{
    return !thisThreadAcknowledges;
}

MeshSlotLock::AwaitingAcknowledgement::AwaitingAcknowledgement()
{
    Line& line = VelmPostProcess::line();
    const std::lock_guard lock(line.mutex);
    ++line.awaitingAcknowledgement;
    line.changed.notify_all();
}

MeshSlotLock::AwaitingAcknowledgement::~AwaitingAcknowledgement()
{
    Line& line = VelmPostProcess::line();
    const std::lock_guard lock(line.mutex);
    --line.awaitingAcknowledgement;
}

MeshSlotLock::Rendering::Rendering()
{
    ++rendersHere;
}

MeshSlotLock::Rendering::~Rendering()
{
    --rendersHere;
}

std::shared_ptr<void> MeshSlotLock::onRelease(std::function<void()> note)
{
    Line& line = VelmPostProcess::line();
    const std::lock_guard lock(line.notesMutex);
    const auto entry = line.notes.insert(line.notes.end(), std::move(note));
    return std::shared_ptr<void>(nullptr, [entry](void*) {
        Line& line = VelmPostProcess::line();
        const std::lock_guard lock(line.notesMutex);
        line.notes.erase(entry);
    });
}

} // namespace VelmPostProcess
