#pragma once

#include "platform/data/Archive.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace VelmAlgorithm {

/// A value attached to a cloud or mesh: live, or archived until somebody needs it. A copy shares nothing with its
/// source. Reading may unpack the value, so one property belongs to one thread.
class Property {
public:
    class Interface {
    public:
        virtual ~Interface() = default;
        virtual void write(WriteAble& writer) = 0;
        /// A copy, owned by the caller.
        virtual Interface* clone() = 0;
    };

    template <class T>
    class helper final : public Interface {
    public:
        T data{};

        void write(WriteAble& writer) override { ArchiveItem<T>::Write(writer, data); }
        Interface* clone() override { return new helper(*this); }
    };

    mutable std::shared_ptr<Interface> value;
    mutable bool compressed = false; ///< The value exists only in `archive`.
    std::vector<std::uint8_t> archive;

    Property() = default;
    Property(const Property& other);
    Property(Property&&) noexcept = default;
    Property& operator=(const Property& other) { return *this = Property(other); }
    Property& operator=(Property&&) noexcept = default;
    ~Property() = default;

    /// Rebuilds `value` from `archive`, once; the archive keeps its bytes.
    template <class T>
    void uncompress_data() const
    {
        if (!compressed)
            return;
        compressed = false;
        auto holder = std::make_shared<helper<T>>();
        ArchiveItem<T>::Read(ReadAble(std::make_shared<ReadInternal::BufferCapture>(archive.data(), archive.size())),
                             holder->data);
        value = std::move(holder);
    }

    /// The value, unpacked if need be; null when there is none of this type.
    template <class T>
    T* get() const
    {
        uncompress_data<T>();
        auto* holder = dynamic_cast<helper<T>*>(value.get());
        return holder ? &holder->data : nullptr;
    }

    template <class T>
    void set(T data)
    {
        auto holder = std::make_shared<helper<T>>();
        holder->data = std::move(data);
        *this = Property();
        value = std::move(holder);
    }
};

/// A named list with one fixed-size entry a vertex or face. It is only carried along.
struct BaseTypeAttribute {
    std::vector<std::uint8_t> bytes;
    std::uint64_t count = 0;
    std::uint32_t entrySize = 0;
    std::vector<std::uint8_t> defaultEntry;
};

} // namespace VelmAlgorithm
