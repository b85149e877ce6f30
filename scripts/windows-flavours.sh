# The Windows flavours, one per architecture, and every tool and name that
# differs between them; sourced by the Windows scripts.
#   x86  32-bit DLLs (PE32), the first flavour, for 32-bit hosts
#   x64  64-bit DLLs (PE32+), for 64-bit hosts
# Each is built into a folder of its own named after it: build-windows/x86/,
# build-windows/x64/.

# The flavours asked for by KEMOASIO_WINDOWS_ARCH (x86, x64 or both; the
# argument when it is unset), one per line.
windows_flavours() {
  case ${KEMOASIO_WINDOWS_ARCH:-$1} in
    x86) echo x86 ;;
    x64) echo x64 ;;
    both) printf 'x86\nx64\n' ;;
    *) echo "KEMOASIO_WINDOWS_ARCH=${KEMOASIO_WINDOWS_ARCH:-$1}: not x86, x64 or both" >&2; return 1 ;;
  esac
}

# Sets the flavour's names for $1 (x86 or x64):
#   win_triple          the mingw-w64 target (and its tools' prefix)
#   win_toolchain       the CMake toolchain file, relative to the repository
#   win_wine_arch       WINEARCH of a prefix that runs the flavour alone
#   win_dlltool_machine llvm-dlltool -m for Visual C++ import libraries
#   win_msvc_target     clang's target for a host built as Visual C++ builds it
#   win_lld_machine     lld-link /machine:
#   win_bits            32 or 64
#   win_multiarch       Debian's multiarch folder of Linux libraries of that bitness
windows_flavour() {
  case $1 in
    x86)
      win_triple=i686-w64-mingw32 win_toolchain=cmake/toolchain-mingw32.cmake win_wine_arch=win32
      win_dlltool_machine=i386 win_msvc_target=i686-pc-windows-msvc win_lld_machine=x86 win_bits=32
      win_multiarch=i386-linux-gnu
      ;;
    x64)
      win_triple=x86_64-w64-mingw32 win_toolchain=cmake/toolchain-mingw64.cmake win_wine_arch=win64
      win_dlltool_machine=i386:x86-64 win_msvc_target=x86_64-pc-windows-msvc win_lld_machine=x64 win_bits=64
      win_multiarch=x86_64-linux-gnu
      ;;
    *) echo "no Windows flavour $1 (x86 or x64)" >&2; return 1 ;;
  esac
}
