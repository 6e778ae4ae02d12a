// Linked into the engine DLL only. A failure that reaches the C++ library's terminate (an
// exception thrown through a window procedure's caller, say) ends the process at once. The
// library's own handler would first write the exception's type name, which takes its
// demangler: the largest piece of the library that every setup would otherwise carry, for
// a text that a program without a console never shows.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
