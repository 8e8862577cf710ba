# Apple's clang as CMake sees it on a Mac (Xcode 15), for the Objective-C++
# language only: what CMake makes of the project's settings is the question.
set(CMAKE_OBJCXX_COMPILER_FORCED TRUE)
# Identified already: CMake must not run its own identification, which
# would find the compiler's real id.
set(CMAKE_OBJCXX_COMPILER_ID_RUN TRUE)
set(CMAKE_OBJCXX_COMPILER_ID AppleClang)
set(CMAKE_OBJCXX_COMPILER_VERSION 15.0.0)
set(CMAKE_OBJCXX_STANDARD_COMPUTED_DEFAULT 98)
set(CMAKE_OBJCXX_EXTENSIONS_COMPUTED_DEFAULT ON)
