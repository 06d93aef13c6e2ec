#pragma once
// Where things live at run time, and how an engine path (Windows-1251, backslashes) becomes a
// path on disk (UTF-8, '/').
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The folder of the running executable (from /proc/self/exe), without a trailing '/'.
// Falls back to the current folder when the link cannot be read.
std::string ProgramFolder();

// Writable files (log, players, halls): $VELMORIN_DATA_DIR, else $XDG_DATA_HOME/velmorin, else
// $HOME/.local/share/velmorin. Not created here.
std::string DataFolder();

// Settings: $XDG_CONFIG_HOME/velmorin, else $HOME/.config/velmorin. Not created here.
std::string ConfigFolder();

// Every '\' becomes '/'.
std::string BackslashesToSlashes(std::string_view path);

// The components of an engine path ('\' or '/' separators), bytes as written; empty and "."
// components are dropped. Nullopt when a component is "..": the path would leave its base.
std::optional<std::vector<std::string>> EnginePathParts(std::string_view relative);

// Joins `base` (a disk path, UTF-8) and `relative` (an engine path: Windows-1251, '\' or '/'
// separators) into a disk path. Empty components are dropped. Refuses (nullopt) a relative path
// that could leave `base`: a ".." component, a drive or root ("C:", a ':' anywhere), or a NUL.
// Components that do not exist with their exact case are looked up case-insensitively (ASCII
// letters only) in their folder; the first that does not exist at all is kept as written.
std::optional<std::string> EngineToDiskPath(std::string_view base, std::string_view relative);

// The existing entry of `folder` whose name equals `name` ignoring ASCII case: `name` itself when
// it exists exactly, else the first case-insensitive match, else nullopt.
std::optional<std::string> FindNameNoCase(const std::string& folder, const std::string& name);

// Creates the folder and its parents (mode 0700 for new ones when `privateMode`, else 0755).
bool CreateFolders(const std::string& path, bool privateMode = false);

bool FileExists(const std::string& path);

} // namespace plat
