// The runtime's default terminate handler prints the type of the escaping exception and so
// brings a whole C++ demangler (about 46 KB) into the static exe. Nothing escapes our own
// boundaries, so ending at once is all this program needs.
#include <cstdlib>

namespace __gnu_cxx {

// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own handler, replaced by its name
void __verbose_terminate_handler()
{
    std::abort();
}

} // namespace __gnu_cxx
