// One environment variable set or unset for the length of a test, then restored.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace launcher::test {

class ScopedVariable {
public:
    // Sets the variable to `value`, or unsets it when `value` is null.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void Set(const char* value) {
        if (value) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace launcher::test
