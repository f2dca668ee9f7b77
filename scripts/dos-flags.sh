# The compiler flags of the real-mode DOS target, shared by build-dos.sh and
# dos-compile-check.sh. Sourced; expects $top (the source tree) to be set.
dos_cxxflags=(-std=c++20 -m16 -march=i386 -mno-sse -mno-mmx -mfpmath=387 -ffreestanding
              -nostdinc -isystem "$(g++ -print-file-name=include)"
              -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics
              -fno-stack-protector -Os -ffunction-sections -fdata-sections -Wa,--fatal-warnings
              -fomit-frame-pointer -mpreferred-stack-boundary=2
              -Wall -Wextra -DTP_DOS -I "$top")
# -Os under -m16 keeps a frame pointer and aligns the stack to 16 bytes for
# SSE code this target never has: a 4-byte stack and no frame pointer make
# the image about 2.3 KiB smaller, within its 40 KiB limit.
