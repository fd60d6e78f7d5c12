#pragma once

#include <QStringList>
#include <QVariantMap>

#include <random>
#include <vector>

namespace VelmTest {

struct Request {
    QString topic;
    QVariantMap data;
};

/// What a careless host might send: the steps of its dialogs, with some left out or repeated, and with keys that are
/// missing or hold nonsense. Paths are never garbled, so nothing is written outside `folder`.
class RandomRequests {
public:
    static constexpr char kSdkRoleId[] = "storm";

    struct Scene {
        QString generationController;
        QString postController;
        QString folder; ///< With its separator.
        QStringList filesToLoad;
        std::vector<QVariantMap> announcements;
    };

    RandomRequests(Scene scene, unsigned seed) : scene_(std::move(scene)), random_(seed) {}

    /// At least `count` requests.
    std::vector<Request> next(std::size_t count);

private:
    using Dialog = std::vector<Request>;

    Dialog dialog();
    Dialog meshing();
    Dialog meshingOptions();
    Dialog simpleEdit();
    Dialog planeEdit();
    Dialog holeEdit();
    Dialog deletion();
    Dialog files();
    Dialog queries();
    Dialog sdk();

    Request generation(const char* method, QVariantMap keys = {}) const;
    Request post(const char* method, QVariantMap keys = {}) const;
    Request edit(const char* name, QVariantMap keys = {}) const;
    Request ending(const char* edit);

    void garble(QVariantMap& data);
    QVariant nonsense();

    int upTo(int most) { return static_cast<int>(random_() % (most + 1U)); }
    bool oneIn(int count) { return upTo(count - 1) == 0; }
    bool flag() { return oneIn(2); }
    QVariantList point() { return {upTo(4) - 2, upTo(4) - 2, upTo(4) - 2}; }

    template <class List>
    auto anyOf(const List& list)
    {
        return *std::next(std::begin(list), upTo(static_cast<int>(std::size(list)) - 1));
    }

    Scene scene_;
    std::mt19937 random_;
};

} // namespace VelmTest
