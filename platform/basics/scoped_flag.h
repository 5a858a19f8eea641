#pragma once
// A flag that holds while this object lives: "a call of this kind is running", for code that a
// nested message loop may enter again before the call has returned.
namespace orva {

class scoped_flag {
public:
    explicit scoped_flag(bool& flag) noexcept : flag_(flag) { flag_ = true; }
    scoped_flag(const scoped_flag&) = delete;
    scoped_flag& operator=(const scoped_flag&) = delete;
    ~scoped_flag() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace orva
