// The reference count that every object of the display layer carries: it is
// born with one reference, AddRef takes another, and the Release that drops
// the last one deletes it.
#pragma once

#include <cstdint>

namespace platform {

template <class Interface>
class Counted : public Interface {
public:
    void AddRef() { ++references_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    Counted() = default;
    virtual ~Counted() = default;

private:
    std::uint32_t references_ = 1;
};

}  // namespace platform
