#pragma once
// The file scrambler (obfuscation only: it protects nothing).

// Writes a scrambled copy of the input, twice its size. Returns false when the input cannot be
// read or the output cannot be written; the output is then left as it was.
bool EncodeFile(const char* inputPath, const char* outputPath);
// The inverse: the output is half the input's size; an unpaired last byte is ignored.
bool DecodeFile(const char* inputPath, const char* outputPath);
