// A host tty that cannot do 19200 baud, for the tests of a refusal that
// reaches the user: preloaded into zuvuve-xfer, it answers every termios2
// write that asks for 19200 baud with EINVAL and passes everything else on.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <dlfcn.h>
#include <errno.h>

#include <cstdarg>

namespace {
constexpr unsigned RefusedSpeed = 19200;
using IoctlFn = int (*)(int, unsigned long, ...);
}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  static IoctlFn next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  if (request == TCSETS2 && static_cast<const termios2*>(arg)->c_ospeed == RefusedSpeed) {
    errno = EINVAL;
    return -1;
  }
  return next(fd, request, arg);
}
