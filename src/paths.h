#pragma once
// Where the program and its data live, and lexical path helpers.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorvo {

// Process-wide values, set once by initPaths before anything reads or writes a data file.
extern std::string exePath;
extern std::string exeDir;
extern std::string dataDir;
extern std::string webviewDir;
extern bool portable;

struct DataPaths {
  std::string dataDir;
  std::string webviewDir;
  bool portable = false;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process's own environment as an EnvLookup.
std::optional<std::string> processEnv(const char* name);
// A user folder from an XDG variable (absolute paths only), else the home folder joined with the
// fallback; none when no home folder is known. Linux only.
std::optional<std::string> userFolder(const EnvLookup& env, const char* xdgName, const char* fallback);

// The user's folder for the data files ($XDG_CONFIG_HOME or ~/.config; the roaming application
// data on Windows) and for the engine's data ($XDG_DATA_HOME or ~/.local/share; the local
// application data on Windows).
std::optional<std::string> userSettingsFolder(const EnvLookup& env);
std::optional<std::string> userDataFolder(const EnvLookup& env);

// The running program's absolute path with links resolved ("" when the system cannot tell).
std::string ownProgramPath();

// Chooses the data folders for a program in exeDir and creates them: "Dorvo Data" beside the
// program when writable or already holding our data files (a development build: in DORVO_HOME or
// ../dev-home), else the user's configuration folder ($XDG_CONFIG_HOME/Dorvo) with the engine's
// data in $XDG_DATA_HOME/Dorvo/webview.
DataPaths chooseDataPaths(const std::string& exeDir, bool devBuild, const EnvLookup& env);

// Fills the process-wide values from the running program and the environment, creates the
// folders and points the error log at the data folder.
void initPaths();

// Creates the folder with its parents and proves it writable with a small test file, which is
// always removed again.
bool isWritableDir(const std::string& dir);

// Whether the path is absolute: "/…" on Linux, "C:/…" or "//server/…" on Windows.
bool absolutePath(std::string_view path);

// Lexical cleaning: one slash between elements, no "." elements, ".." resolved where it can be.
std::string cleanPath(std::string_view path);
std::string joinPath(std::string_view a, std::string_view b);
// The last element ("" for an empty path) and everything before it.
std::string baseName(std::string_view path);
std::string dirName(std::string_view path);
// Whether two paths name the same file as the file system compares names: regardless of case on
// Windows, exactly on Linux.
bool samePath(std::string_view a, std::string_view b);

}  // namespace dorvo
