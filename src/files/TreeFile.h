#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/TreeState.h"

// Tree files: a TreeState as JSON text, field by field as
// docs/tree-files.md describes it. Reading checks everything before it
// changes anything: the state it gives is one the program can draw and edit.
constexpr std::string_view kTreeFileExtension = ".dendrix";
constexpr std::string_view kTreeFileFormat = "Dendrix tree";
// The version written. Version 1 files, from before trees had variation,
// are still read, as trees without variation.
constexpr int kTreeFileVersion = 2;
// Far more than any tree file needs (a few kilobytes); a longer file is not
// read at all.
constexpr std::size_t kMaxTreeFileBytes = 1 << 20;

// Whether path names a tree file: it ends in ".dendrix", in any case.
bool IsTreeFilePath(std::string_view path);

// The tree file of state.
std::string TreeFileText(const TreeState& state);

// Reads the text of a tree file into state. False when it is not a valid
// tree file: state is untouched, and error says what is wrong, naming the
// field as a path such as "rule.records[3].lengthRatio".
bool ParseTreeFile(std::string_view text, TreeState& state, std::string& error);

// Reads the tree file at path, as ParseTreeFile. error does not name the
// file; the caller does.
bool ReadTreeFile(const std::string& path, TreeState& state, std::string& error);

// Writes the tree file of state to path, replacing any file there only once
// the new one is complete. False with the reason, naming path, in error.
bool WriteTreeFile(const std::string& path, const TreeState& state, std::string& error);
