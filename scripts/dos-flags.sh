# The compiler flags of the real-mode DOS target, shared by build-dos.sh and
# dos-compile-check.sh. Sourced; expects $top (the source tree) to be set.
dos_cxxflags=(-std=c++20 -m16 -march=i386 -mno-sse -mno-mmx -mfpmath=387 -ffreestanding
              -nostdinc -isystem "$(g++ -print-file-name=include)"
              -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics
              -fno-stack-protector -Os -ffunction-sections -fdata-sections -Wa,--fatal-warnings
              -Wall -Wextra -DTP_DOS -I "$top")
