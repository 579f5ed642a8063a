#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The entry point every fuzz target defines; libFuzzer calls it, and so does the replay program
// that runs the committed corpus with the unit tests.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tarvel::fuzz {

// A directory of this process's own, made at first use and removed at exit. It lies on
// /dev/shm where that exists: fuzzing writes a file per input, and the disk is for others.
const std::string& ScratchDir();

// Writes the bytes as the whole file, aborting on failure (a harness fault, not a finding).
void WriteWholeFile(const std::string& path, std::string_view bytes);

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});

}  // namespace tarvel::fuzz
