/*
 * Gives tests two guards that undo their effect at the end of a scope, one for a temporary folder
 * and one for an environment variable. Neither can be copied, so each cleanup runs once.
 */
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

// A folder under /tmp that is gone when the test ends.
class TempDir {
  public:
    TempDir() {
        std::string templ = "/tmp/engine-platform-XXXXXX";
        // mkdtemp fills in the X characters in place, so the final name is known only after it
        // returns.
        if (!mkdtemp(templ.data())) throw std::system_error(errno, std::generic_category());
        path_ = templ;
    }
    ~TempDir() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied, because changing the variable may invalidate the pointer.
        if (const char* old = getenv(name)) old_ = old;
        had_ = getenv(name) != nullptr;
        // A null value means the variable is unset for the scope.
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_, old_;
    // Tells a variable that was unset from one that was set but empty.
    bool had_ = false;
};
