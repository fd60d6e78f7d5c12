/*
 * Lets code read and change a std::vector without knowing its allocator. A small set of virtual
 * calls carries the work and the other operations are built on them; one implementation forwards
 * to a vector it does not own, and a second owns such a handle and passes calls on. Cloned handles
 * share the vector, so a change through one shows in all. Positions are plain pointers into the
 * current storage, and growth can make them stale.
 */
#pragma once

#include "platform/data/Allocator.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace VelmAlgorithm {

/// A vector of somebody else's, whatever its allocator. Unlike std::vector's, operator[] checks its index.
template <class T>
class VectorInterface {
public:
    virtual ~VectorInterface() = default;

    virtual T* data() = 0;
    virtual const T* data() const = 0;
    virtual std::size_t size() const = 0;
    virtual std::size_t capacity() const = 0;
    virtual void reserve(std::size_t count) = 0;
    virtual void shrink_to_fit() = 0;
    virtual void resize(std::size_t count, const T& value) = 0;
    // Takes a position from begin() to end() and returns the new element, which may lie in new
    // storage.
    virtual T* insert(const T* position, const T& value) = 0;
    // Returns the element after the erased one, or end() if that was the last.
    virtual T* erase(const T* position) = 0;

    /// Another handle on the same vector, owned by the caller.
    virtual VectorInterface* clone() = 0;

    bool empty() const { return size() == 0; }
    T* begin() { return data(); }
    const T* begin() const { return data(); }
    T* end() { return data() + size(); }
    const T* end() const { return data() + size(); }
    T& front() { return *begin(); }
    const T& front() const { return *begin(); }
    // Unlike at(), the first and last elements are not checked for, so the vector must not be
    // empty.
    T& back() { return *(end() - 1); }
    const T& back() const { return *(end() - 1); }
    T& at(std::size_t index) { return data()[checked(index)]; }
    const T& at(std::size_t index) const { return data()[checked(index)]; }
    T& operator[](std::size_t index) { return at(index); }
    const T& operator[](std::size_t index) const { return at(index); }

    void resize(std::size_t count) { resize(count, T()); }
    void clear() { resize(0); }
    void push_back(const T& value) { insert(end(), value); }
    void pop_back() { erase(end() - 1); }
    // The value is taken by copy because clear() would destroy it if it were an element of this
    // same vector. Clearing comes first because resize() leaves existing elements as they are.
    void assign(std::size_t count, T value)
    {
        clear();
        resize(count, value);
    }

    // Handles come from and go back to this one pair of functions; the virtual destructor makes
    // that hold for a delete through the interface too.
    static void* operator new(std::size_t size) { return vx_malloc(size); }
    static void operator delete(void* memory) { vx_free(memory); }

private:
    std::size_t checked(std::size_t index) const
    {
        // The index is unsigned, so a negative number passed in becomes a huge one and is caught
        // here as well.
        if (index >= size())
            throw std::out_of_range("VectorInterface: index beyond the end");
        return index;
    }
};

/// The interface over a std::vector that must outlive it.
template <class T, class Alloc = std::allocator<T>>
class VectorInterfaceImp final : public VectorInterface<T> {
public:
    explicit VectorInterfaceImp(std::vector<T, Alloc>* vector) : vector_(vector) {}

    using VectorInterface<T>::resize;
    T* data() override { return vector_->data(); }
    const T* data() const override { return vector_->data(); }
    std::size_t size() const override { return vector_->size(); }
    std::size_t capacity() const override { return vector_->capacity(); }
    void reserve(std::size_t count) override { vector_->reserve(count); }
    void shrink_to_fit() override { vector_->shrink_to_fit(); }
    void resize(std::size_t count, const T& value) override { vector_->resize(count, value); }
    // `&*` turns the iterator into a pointer, which is valid here because an inserted element
    // always exists.
    T* insert(const T* position, const T& value) override { return &*vector_->insert(iterator(position), value); }
    T* erase(const T* position) override
    {
        const auto next = vector_->erase(iterator(position));
        // Worked out as an offset because `next` may be the end, which must not be dereferenced:
        // erasing the last of three elements gives data() + 2, the new end().
        return data() + (next - vector_->begin());
    }
    VectorInterface<T>* clone() override { return new VectorInterfaceImp(vector_); }

private:
    // The position must come from the current storage, as only its distance from data() is used:
    // data() + 2 becomes begin() + 2.
    auto iterator(const T* position) { return vector_->begin() + (position - data()); }

    std::vector<T, Alloc>* vector_;
};

/// Owns an interface and forwards to it. One that owns none is empty, and must not be changed.
template <class T>
class VectorRef final : public VectorInterface<T> {
public:
    // Takes over a handle that must have been made with new, since it is deleted here.
    explicit VectorRef(VectorInterface<T>* owned = nullptr) : target_(owned) {}
    template <class Alloc>
    explicit VectorRef(std::vector<T, Alloc>& vector) : target_(new VectorInterfaceImp<T, Alloc>(&vector))
    {
    }

    using VectorInterface<T>::resize;
    // The reading calls allow for no target, so size() is 0 and begin() equals end(). The changing
    // calls below go straight to the target.
    T* data() override { return target_ ? target_->data() : nullptr; }
    const T* data() const override { return target_ ? target_->data() : nullptr; }
    std::size_t size() const override { return target_ ? target_->size() : 0; }
    std::size_t capacity() const override { return target_ ? target_->capacity() : 0; }
    void reserve(std::size_t count) override { target_->reserve(count); }
    void shrink_to_fit() override { target_->shrink_to_fit(); }
    void resize(std::size_t count, const T& value) override { target_->resize(count, value); }
    T* insert(const T* position, const T& value) override { return target_->insert(position, value); }
    T* erase(const T* position) override { return target_->erase(position); }
    // The target is cloned too, so each copy owns its own handle on the one vector; a clone of an
    // empty reference is empty.
    VectorInterface<T>* clone() override { return new VectorRef(target_ ? target_->clone() : nullptr); }

private:
    // A unique_ptr lets a reference be moved but not copied; clone() gives a second one.
    std::unique_ptr<VectorInterface<T>> target_;
};

} // namespace VelmAlgorithm
