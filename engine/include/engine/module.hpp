#pragma once
// Parts of the program loaded when first used, with the libraries they
// bring: a start that does not use them yet does not pay for loading them.
// A program that runs from the build tree loads the build tree's modules,
// an installed one the installed modules.
#include <initializer_list>
#include <string>

namespace engine {

// The module's handle (`file` is its file name), loaded once and kept for
// the rest of the run; null with `error` set when it cannot be loaded.
void* load_module(const std::string& file, std::string& error);
// A symbol of a loaded module, or null.
void* module_symbol(void* module, const char* name);

// A module linked into the program, for one without a dynamic loader (a
// page): loading `file` then finds these entry points by name and nothing
// is read from disk. Named before the first load of that file.
struct StaticSymbol {
    const char* name;
    void* address;
};
void add_static_module(const std::string& file, std::initializer_list<StaticSymbol> symbols);

}  // namespace engine
