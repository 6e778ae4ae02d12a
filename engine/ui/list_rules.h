// The text rules of the choice controls on custom dialogs, without Windows: item lists,
// lettered values of groups and lists, the texts of the drive list and the paths shown by
// the directory browser.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tarn {

// Lettered values name items "A" to "Z": the 27th item would be '[' and the 33rd 'a', which
// means "disable the first item". Items past the 26th have no letter.
constexpr int kLetteredItems = 26;
constexpr size_t kListItemLength = 255;

// The items of a group, list or combo text: each item ends with a carriage return, which a
// line feed may follow; text after the last carriage return is ignored; items are cut to
// 255 characters (never inside a double-byte character).
std::vector<std::string> SplitItems(const char* text);

// The first line of a text (up to a carriage return or line feed).
std::string FirstLine(const char* text);

// Whether a lettered value holds the capital (selected) or lower-case (disabled) letter of
// item `index`; false for items past the 26th.
bool ValueSelects(const char* value, int index);
bool ValueDisables(const char* value, int index);

// A check-box group's value once the user has ticked `ticked`: with `keepLower` the
// lower-case letters of `old` stay and are followed by the ticked items' capitals; without
// it the value is the capitals alone. Items past the 26th are left out.
std::string CheckGroupValue(const char* old, bool keepLower, const std::vector<bool>& ticked);

// A radio group's value with button `chosen` ticked (-1: none): with `keepLower` the
// lower-case letters of `old` followed by the chosen capital; without it the capital alone,
// or `old` unchanged when none is ticked.
std::string RadioGroupValue(const char* old, bool keepLower, int chosen);

// A list's value: with `indexPrefix` the 1-based `current` item as two digits ("%02d";
// current -1 writes "00"); then the set items, as capitals with `letters` (items past the
// 26th left out) or as their texts, separated by single blanks.
std::string ListValue(bool indexPrefix, int current, bool letters, const std::vector<std::string>& items,
                      const std::vector<bool>& set);

// The item a single-selection list with the index prefix starts on when nothing else
// selected one: the leading number of `value` less 1, at least 0; -1 when `value` does not
// begin with a digit.
int IndexPrefixItem(const char* value);

// The drive letter of a drive-list entry written "[-c-]", in lower case; 0 for anything else.
char DriveEntryLetter(const char* entry);

// A volume label as shown in the drive list: an 8.3 label loses its dot ("DISK0001.VOL"
// shows "disk0001vol"), and the whole label is lower case.
std::string DriveLabelText(const char* label);

// The text of a drive in the drive list: the letter, ":", two blanks and `extra` (the
// volume label or the network name, already in its shown form).
std::string DriveItemText(char letter, const std::string& extra);

// The name of a folder as the browser lists it: a name without any lower-case letter is
// shown in lower case, any other as it is stored.
std::string FolderDisplayName(const char* name);

// The levels of `current` ("C:\Apps\Tool" gives "c:\", "apps", "tool"): the root with its
// backslash, then every folder name, each in its shown form. A network path has its
// "\\server\share\" as root.
std::vector<std::string> PathLevels(const char* current);

// The path of the folder at `upTo` of the browser's first items: the items joined, with a
// backslash after every item that does not end with one.
std::string JoinLevels(const std::vector<std::string>& items, size_t upTo);

// Where the browser starts for the default path `path`: `drive` receives the drive letter
// when the path begins with one ("X:"), else 0; `directory` the folder to change to on that
// drive, empty when none (without `keepLast` the path is cut after its last backslash).
void BrowserStart(const char* path, bool keepLast, char* drive, std::string* directory);

// The text of the browser's path edit for the current folder `current`: with a default
// path, and unless `keepLast` is set (a root is always completed), the default path's tail
// is appended after a backslash: for a root the default path without its drive and leading
// backslash, else its last component.
std::string BrowserEditText(const char* current, const char* defaultPath, bool keepLast);

}  // namespace tarn
