// A program of the picture language: one section of the script file, parsed
// and run once at load, then invoked once per frame to draw the picture it
// leaves in its variable "out" over the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zo3 {

class Command;
class Table;
class TPicture;
class TFloat;

enum class ScriptLoadStatus {
    Loaded,
    FileMissing,      // the script file cannot be opened
    SectionMissing,   // no line starts with the program's name
    SectionUnclosed,  // no "};" line after the name line
    FileTooLong,      // not a regular file of at most kMaxScriptFileBytes
};

// The longest script file read: programs are a few kilobytes.
constexpr long kMaxScriptFileBytes = 16L << 20;

class ScriptProgram {
public:
    ScriptProgram();
    ~ScriptProgram();
    ScriptProgram(const ScriptProgram&) = delete;
    ScriptProgram& operator=(const ScriptProgram&) = delete;

    bool loaded() const { return status == ScriptLoadStatus::Loaded; }

    ScriptLoadStatus status = ScriptLoadStatus::FileMissing;
    std::string name;  // the section it was loaded from
    std::unique_ptr<Command> root;
    // Newest declaration first; the list ends with alfa, h, w, out.
    std::unique_ptr<Table> variables;
    TPicture* out = nullptr;
    TFloat* w = nullptr;
    TFloat* h = nullptr;
    TFloat* alfa = nullptr;
};

// Loads the section `name` of "zo3.plg" beside the program. A syntax error, or
// a type or variable error in the load-time run, throws ScriptError placed in
// the file (see ScriptError::inFile). A missing file or section leaves the
// program unloaded (see status); invoking it then does nothing.
std::unique_ptr<ScriptProgram> loadScriptProgram(const std::string& name);

// The same from a script file at `path`.
std::unique_ptr<ScriptProgram> loadScriptProgramFrom(const std::string& path,
                                                     const std::string& name);

// Parses and runs once the text of one section, as cut out of a script file;
// `name` is the section's, for messages. Throws ScriptError with the line and
// column in the text.
std::unique_ptr<ScriptProgram> loadScriptProgramText(const std::string& sectionText,
                                                     const std::string& name = "");

// The GL state a picture is drawn in over a frame of width x height pixels:
// no depth test or culling, pixel coordinates from the bottom left, flat
// shading, and the blend under which black leaves a pixel as it is. Blending
// stays on; the caller turns it off when done.
void beginPictureDrawing(float width, float height);

// One frame: sets w, h and alfa, empties out, runs the program and draws out
// in pixel coordinates of a width x height frame with the colour grey,
// blended over what is there. The size need not be whole: the show gives the
// programs its overlay grid, whose units are a frame's pixels only at
// 1024 x 768. Leaves depth test, culling and blending off, projection
// identity, the pixel transform in the modelview matrix. A run-time error
// throws ScriptError.
void runScriptProgram(ScriptProgram& program, float width, float height, float grey,
                      float alfa);

// A section of a script file: from the byte after the line that starts with
// the name to the end of the first later line that starts with "};".
struct ScriptSection {
    ScriptLoadStatus status = ScriptLoadStatus::FileMissing;
    std::string text;  // exactly the file's bytes, carriage returns included
    int firstLine = 0;  // the file's line number (from 1) of the text's first byte
};

ScriptSection cutScriptSection(const std::string& path, const std::string& name);

// Why section `name` of the script file at `path` could not be cut out, as
// the tools report it ("FILE: no line starts with 'NAME'"); "" when loaded.
std::string scriptSectionFault(const std::string& path, const std::string& name,
                               ScriptLoadStatus status);

}  // namespace zo3
