// Settings that stay from one run to the next: a small INI file at
// $XDG_CONFIG_HOME/vexaroon/vexaroon.conf (or ~/.config/vexaroon/...).
//
//   [window]    scale = 1..16 or auto, fullscreen = yes/no
//   [sound]     volume = 0..100, mute = yes/no
//   [keyboard]  repeat = DELAY_MS,PER_SECOND
//   [keys]      left.punch = F, right.kick = Right Ctrl, ... (see hosts/common/key_map.h)
//   [online]    relay = HOST[:PORT], the relay a game code goes through (--relay)
//
// Read at start (the window always, a headless run only with --config);
// options on the command line win for that run and are not saved. The window
// writes the player's changes (a fullscreen toggle, a resize to another whole
// scale) by changing only their own lines, so comments, unknown keys and
// malformed lines stay as the player wrote them. A line that cannot be read
// costs one warning naming the file and line; the rest of the file counts.
#pragma once

#include <string>
#include <string_view>

#include "hosts/common/options.h"

namespace vx {

// The usual settings file, or "" when neither XDG_CONFIG_HOME nor HOME says
// where it would be.
std::string DefaultSettingsPath();

// Reads the settings file the options call for (none for --no-config, none
// headless without --config) into `options`, below what the command line
// gave, and sets `options.settingsFile` to where changes go. Problems are
// warnings on stderr; a file that exists but cannot be read is never written.
// A signal while the file is opened (a FIFO waits for its writer) sets
// `options.endNow`.
void ApplySettings(Options& options);

// The same from text already read, for `path` (named in the warnings).
void ApplySettingsText(Options& options, const std::string& path, std::string_view text);

// Sets `key` of `section` to `value` in `text`: the last line of that key is
// rewritten, or one is added at the end of the section (the section at the
// end of the text). Every other line stays as it was.
std::string WithSetting(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// Writes one setting into the file at `path` (created with its folder when
// missing), atomically. A failure is one warning line and loses nothing.
void SaveSetting(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);

}  // namespace vx
