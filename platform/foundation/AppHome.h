// The application's home folder and the fixed folders inside it:
//   Library/              the local store's folder
//   Library/Preferences/  the user defaults file
//   Documents/            the documents shared with the user
//   tmp/                  scratch files
// The home of the process is $TABULON_HOME when set, else $XDG_DATA_HOME/tabulon,
// else ~/.local/share/tabulon. Paths are handed out without a trailing "/".
#pragma once

#include <cstdint>
#include <string>

class AppHome {
  public:
    // A home over the given root folder; nothing is created until ensureFolders().
    explicit AppHome(std::string root);

    // The home of this process. The folders are created the first time a root
    // is handed out (a failure to create them is logged and retried on the next call).
    static AppHome current();

    // Where the home of this process lies, from the environment; a relative
    // TABULON_HOME is taken relative to the working folder.
    static std::string resolveRoot();

    const std::string& root() const { return root_; }
    std::string libraryPath() const;
    std::string preferencesPath() const;
    std::string documentsPath() const;
    std::string tmpPath() const;

    // Makes the root and every fixed folder that is missing. The root and the
    // fixed folders are the owner's alone (0700); a fixed folder an older run
    // made with a wider mode is narrowed. kPlatformOk, or kPlatformErrIo.
    int32_t ensureFolders() const;

    // Makes a folder and its missing parents. kPlatformOk or kPlatformErrIo.
    static int32_t makeFolders(const std::string& path, unsigned mode);

  private:
    std::string root_;
};
