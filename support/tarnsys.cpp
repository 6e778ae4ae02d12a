// TARNSYS.DLL, the system support library an installation may carry: the engine asks it
// whether the user is an administrator ("IsAdmin") and where a shell folder is ("g").
#include <windows.h>
#include <shlobj.h>

#include <cstring>

namespace {

// Shell folders by the value names under which the system lists them.
struct ShellFolder {
  const char* name;
  int id;
};
const ShellFolder kFolders[] = {
    {"AppData", CSIDL_APPDATA},
    {"Cache", CSIDL_INTERNET_CACHE},
    {"Common AppData", CSIDL_COMMON_APPDATA},
    {"Common Desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
    {"Common Documents", CSIDL_COMMON_DOCUMENTS},
    {"Common Programs", CSIDL_COMMON_PROGRAMS},
    {"Common Start Menu", CSIDL_COMMON_STARTMENU},
    {"Common Startup", CSIDL_COMMON_STARTUP},
    {"Cookies", CSIDL_COOKIES},
    {"Desktop", CSIDL_DESKTOPDIRECTORY},
    {"Favorites", CSIDL_FAVORITES},
    {"Fonts", CSIDL_FONTS},
    {"History", CSIDL_HISTORY},
    {"Local AppData", CSIDL_LOCAL_APPDATA},
    {"My Music", CSIDL_MYMUSIC},
    {"My Pictures", CSIDL_MYPICTURES},
    {"NetHood", CSIDL_NETHOOD},
    {"Personal", CSIDL_PERSONAL},
    {"PrintHood", CSIDL_PRINTHOOD},
    {"Programs", CSIDL_PROGRAMS},
    {"Recent", CSIDL_RECENT},
    {"SendTo", CSIDL_SENDTO},
    {"Start Menu", CSIDL_STARTMENU},
    {"Startup", CSIDL_STARTUP},
    {"Templates", CSIDL_TEMPLATES},
};

}  // namespace

// Non-zero when the process's token is a member of the administrators' group.
extern "C" int __stdcall IsAdmin() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators)) {
    return 0;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member ? 1 : 0;
}

// Writes the path of the shell folder `name` (case ignored) into `out` (at least MAX_PATH
// bytes); leaves it empty for an unknown name or a folder the system cannot give.
// Returns 1 when a path was written.
extern "C" int __stdcall g(const char* name, char* out) {
  if (out == nullptr) return 0;
  out[0] = '\0';
  if (name == nullptr) return 0;
  for (const ShellFolder& folder : kFolders) {
    if (lstrcmpiA(folder.name, name) != 0) continue;
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, folder.id, nullptr, SHGFP_TYPE_CURRENT, path))) return 0;
    std::memcpy(out, path, std::strlen(path) + 1);
    return 1;
  }
  return 0;
}
