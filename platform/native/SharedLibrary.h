// A shared library opened at run time (dlopen) rather than linked: for a
// library whose loading and relocation a start of the application should
// not pay, opened by the work that first needs it. Once open it stays open
// for the process's life (its handles and callbacks may outlive any caller),
// so that what find() hands out stays valid.
#pragma once

#include <string>
#include <vector>

class SharedLibrary {
  public:
    // Where a module of the application's own (`fileName`) is looked for:
    // beside the executable (<prefix>/bin/../lib/tabulon), and, only for an
    // executable that lies in the build tree it was built in, at
    // `builtPath`, where the build made it (null: nowhere else). An
    // installed executable never opens a file of the build tree, which may
    // lie in a folder others can write.
    static std::vector<std::string> modulePlaces(const std::string& fileName, const char* builtPath);
    // The same for an executable at `executable` (its resolved path) built in
    // the folder `buildTree` (resolved; empty: none known), with `builtPath`
    // resolved: a built module outside the build tree is never tried.
    static std::vector<std::string> modulePlacesFor(const std::string& fileName, const char* builtPath,
                                                    const std::string& executable, const std::string& buildTree);

    // Opens the first of the candidates (file names or paths) that loads:
    // 0, else -1 with error() naming what failed.
    [[nodiscard]] int open(const std::vector<std::string>& candidates);
    // The entry point `name` as a function of type `Function`: false (and
    // error() says which is missing) when the library lacks it.
    template <typename Function>
    bool find(const char* name, Function& into) {
        into = reinterpret_cast<Function>(symbol(name));
        return into != nullptr;
    }
    bool isOpen() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

  private:
    void* symbol(const char* name);
    void* handle_ = nullptr;
    std::string error_;
};
