#pragma once

#include "platform/data/BoundingBox.h"
#include "platform/data/Property.h"
#include "platform/data/RigidMatrix.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VelmAlgorithm {

/// The root of the geometry records.
class BaseData {
public:
    int type = 0; ///< What the object was made as. Assignment leaves it alone.

    BaseData() = default;
    BaseData(const BaseData&) = default;
    BaseData& operator=(const BaseData&) noexcept { return *this; }
    virtual ~BaseData() = default;

    virtual int get_type() const = 0;
    virtual void reset_type() { type = get_type(); }

    /// Where the data lies while it is swapped out: nowhere, since it never is.
    virtual std::string get_temp_full_name() { return {}; }
};

/// The bits of a vertex's or face's flag byte. Reconstruction marks the vertices of the surfaces it extracts with all
/// but the first; elsewhere only kDeletedFlag has a meaning.
enum ElementFlag : std::uint8_t {
    kDeletedFlag = 1,       ///< Removed by squeeze().
    kUnmeasuredFlag = 2,    ///< A vertex where no data lies: the distance field made it up.
    kRefillFlag = 4,        ///< A vertex on the rim of a hole that waits for the hole filler.
    kContinuedWallFlag = 8, ///< An unmeasured vertex on a wall that closing continued, such as a bore's.
    kUnderMarkerFlag = 16,  ///< A vertex on the rim of a hole that a marker left, where the surface runs on beneath it.
    kFaintFlag = 32,        ///< An unmeasured vertex over data too thin to stand for the surface by itself.
};

/// Whether a flag byte, or several joined with |, marks a vertex where no data lies.
inline bool is_unmeasured(unsigned flags)
{
    return (flags & kUnmeasuredFlag) != 0;
}

/// Points, in millimetres. An optional list counts only while its flag is set, and then has one entry a point.
class Cloud : public BaseData {
public:
    static constexpr int kType = 2;

    std::vector<Eigen::Vector3f> vCoords;
    bool vNrvEnabled = false;
    std::vector<Eigen::Vector3f> vNrvs;
    bool vColorEnabled = false;
    std::vector<Eigen::Vector3f> vColors; ///< Red, green, blue, 0..1.
    bool vFlagEnabled = false;
    std::vector<std::uint8_t> vFlags;
    std::map<std::string, BaseTypeAttribute> vAttributes;
    std::map<std::string, Property> properties;

    Cloud() { type = kType; }
    Cloud(const Cloud&) = default;
    Cloud(Cloud&&) noexcept = default;
    Cloud& operator=(const Cloud&) = default;
    Cloud& operator=(Cloud&&) noexcept = default;
    ~Cloud() override = default;

    int get_type() const override { return kType; }

    /// Whether the list is switched on, and there are points, and it has an entry for each.
    bool has_normals() const { return covers(vNrvEnabled, vNrvs.size()); }
    bool has_colors() const { return covers(vColorEnabled, vColors.size()); }
    bool has_flags() const { return covers(vFlagEnabled, vFlags.size()); }

    /// Switch a list on, with zeros for the entries it lacks; nothing happens when it is on already.
    void enable_vNrv();
    void enable_vColor();
    void enable_vFlag();

    /// Switch a list off and release it.
    void disable_vNrv();
    void disable_vColor();
    void disable_vFlag();

    /// Back to the state after construction, with the memory released.
    virtual void clear();

    /// Removes what is flagged kDeletedFlag; `releaseMemory` also gives back the room that the lists no longer need.
    virtual void squeeze(bool releaseMemory);

    /// The bounds of the points; zeros when there are none.
    virtual void get_boundBox(Eigen::Vector3f& min, Eigen::Vector3f& max) const;

    /// The same as a box, which is empty when there are none.
    BoundingBox bounds() const;

    /// True when every enabled list has its length and every coordinate is finite.
    virtual bool is_legal() const;

    /// Drops the lists that have the wrong length and removes the points that are not finite.
    virtual void repair_illegal();

    /// One line of counts for a log, followed by `end`.
    virtual std::string print_self(char end) const;

    /// These act on the points and on every enabled list. New entries are zeros.
    virtual void reserve_vn(std::size_t count);
    virtual void resize_vn(std::size_t count);
    virtual void shrink_to_fit_vn();

    /// New points: normals, colours and flags are switched off.
    virtual void set_vCoords(const std::vector<Eigen::Vector3f>& coords);
    virtual void set_vCoords(std::vector<Eigen::Vector3f>&& coords);

    /// Appends a point, with zeros in the enabled lists, and returns its index.
    virtual int add_vCoord(const Eigen::Vector3f& point);

    /// Moves the points and turns the normals.
    virtual void rigid_transformation(const RigidMatrix& transform);

    /// Never null: a missing property is added, without a value.
    Property* get_property_by_name(const std::string& name) { return &properties[name]; }
    void remove_property(const std::string& name) { properties.erase(name); }

protected:
    /// Keeps the points whose entry in `keep` is set, in order, in every list that has one entry a point.
    virtual void keep_vertices(const std::vector<bool>& keep);

    /// Keeps the entries of `list` whose entry in `keep` is set. A list of another length stays as it is.
    template <class T>
    static void keep_entries(std::vector<T>& list, const std::vector<bool>& keep)
    {
        if (list.size() != keep.size())
            return;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (keep[i])
                list[kept++] = list[i];
        list.resize(kept);
    }

private:
    bool covers(bool enabled, std::size_t size) const { return enabled && size > 0 && size == vCoords.size(); }
    void drop_optional_lists();
};

/// Points of which some are more to be trusted than others.
class CloudWithWeight : public Cloud {
public:
    std::vector<float> vWeights; ///< One a point; empty means 1 for all.

    CloudWithWeight() = default;
    explicit CloudWithWeight(Cloud points, std::vector<float> weights = {})
        : Cloud(std::move(points)), vWeights(std::move(weights))
    {
    }

    float weight(std::size_t point) const { return point < vWeights.size() ? vWeights[point] : 1.0F; }

    void clear() override { *this = CloudWithWeight(); }

protected:
    void keep_vertices(const std::vector<bool>& keep) override;
};

} // namespace VelmAlgorithm
