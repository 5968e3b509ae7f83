/*
 * Cuts one named section out of a script file, parses it into a statement tree with a variable
 * list, and runs that tree at load and again for each frame. A section that cannot be cut is
 * reported through the status, an error in its text as an exception. Parsing fills a shared
 * variable list that is then moved into the program, which owns it from there on. A frame sets the
 * predefined variables, executes the tree and draws what is left in out.
 */
#include "script/program.h"

#include "script/error.h"

#include "script/lexer.h"
#include "script/parser.h"
#include "script/statements.h"
#include "script/variables.h"
#include "shell/program_dir.h"

#include <GL/gl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace zo3 {

// The header only forward-declares Command and Table, and unique_ptr needs the complete types to
// destroy them.
ScriptProgram::ScriptProgram() = default;
ScriptProgram::~ScriptProgram() = default;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Lines are read through a 256-byte buffer, as the script file always was:
// a longer line is tested in pieces of 255 characters, each as if a line.
// *lineEnds counts the whole lines read, for authors' error locations.
bool nextLineStartsWith(std::FILE* file, const char* prefix, long* endOffset, int* lineEnds) {
    char line[256];
    const std::size_t prefixLength = std::strlen(prefix);
    for (;;) {
        const long before = std::ftell(file);
        if (std::fgets(line, sizeof line, file) == nullptr) return false;
        const long after = std::ftell(file);
        // The length comes from the file positions, not from strlen, so a zero byte inside the
        // line does not hide its newline. A 300-character line comes in two pieces and is counted
        // once, with the second.
        if (after > before && line[after - before - 1] == '\n') ++*lineEnds;
        if (std::strncmp(line, prefix, prefixLength) == 0) {
            *endOffset = after;
            return true;
        }
    }
}

}  // namespace

ScriptSection cutScriptSection(const std::string& path, const std::string& name) {
    ScriptSection section;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        section.status = ScriptLoadStatus::FileMissing;
        return section;
    }
    // A device or a file without end is not read without end.
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > kMaxScriptFileBytes) {
        section.status = ScriptLoadStatus::FileTooLong;
        return section;
    }
    long start = 0;
    int lineEnds = 0;
    if (!nextLineStartsWith(file.get(), name.c_str(), &start, &lineEnds)) {
        section.status = ScriptLoadStatus::SectionMissing;
        return section;
    }
    section.firstLine = lineEnds + 1;
    long end = 0;
    // The search goes on from where the name line ended, so a closing line further up in the file
    // does not count.
    if (!nextLineStartsWith(file.get(), "};", &end, &lineEnds)) {
        section.status = ScriptLoadStatus::SectionUnclosed;
        return section;
    }
    section.text.resize(static_cast<std::size_t>(end - start));
    std::fseek(file.get(), start, SEEK_SET);
    if (std::fread(section.text.data(), 1, section.text.size(), file.get()) !=
        section.text.size()) {
        section.text.clear();
        section.status = ScriptLoadStatus::SectionUnclosed;
        return section;
    }
    section.status = ScriptLoadStatus::Loaded;
    return section;
}

std::unique_ptr<ScriptProgram> loadScriptProgramText(const std::string& sectionText,
                                                     const std::string& name) {
    auto program = std::make_unique<ScriptProgram>();
    program->name = name;
    // The cast fits for a cut section, since a file over 16777216 bytes is refused there.
    setProgramText(sectionText.data(), static_cast<std::int32_t>(sectionText.size()));

    // The predefined variables, each in front of the one before: alfa, h, w, out.
    std::unique_ptr<Table>& list = parseState.currentVariables;
    // A load that threw before the move below left its declarations in this shared list; they must
    // not carry over into this program.
    list.reset();
    program->out = static_cast<TPicture*>(declareVariable(&list, ValueType::Picture, "out", 0));
    program->w = static_cast<TFloat*>(declareVariable(&list, ValueType::Float, "w", 0));
    program->h = static_cast<TFloat*>(declareVariable(&list, ValueType::Float, "h", 0));
    program->alfa = static_cast<TFloat*>(declareVariable(&list, ValueType::Float, "alfa", 0));

    nextToken();
    program->root = parseStatement();
    // Only the head pointer moves; the nodes stay where they are, so out, w, h and alfa remain
    // valid.
    program->variables = std::move(list);
    program->status = ScriptLoadStatus::Loaded;

    // The load-time run sets up the program's own variables (w, h and alfa
    // are 0, out is empty); nothing of it is drawn.
    startStepCount(name);
    program->root->exec();
    return program;
}

std::unique_ptr<ScriptProgram> loadScriptProgramFrom(const std::string& path,
                                                     const std::string& name) {
    ScriptSection section = cutScriptSection(path, name);
    if (section.status != ScriptLoadStatus::Loaded) {
        auto program = std::make_unique<ScriptProgram>();
        program->status = section.status;
        return program;
    }
    try {
        return loadScriptProgramText(section.text, name);
    } catch (const ScriptError& error) {
        throw error.inFile(path, name, section.firstLine);
    }
}

std::string scriptSectionFault(const std::string& path, const std::string& name,
                               ScriptLoadStatus status) {
    switch (status) {
    case ScriptLoadStatus::Loaded:
        break;
    case ScriptLoadStatus::FileMissing:
        return "cannot open " + path;
    case ScriptLoadStatus::SectionMissing:
        return path + ": no line starts with '" + name + "'";
    case ScriptLoadStatus::SectionUnclosed:
        return path + ": section '" + name + "' has no closing '};' line";
    case ScriptLoadStatus::FileTooLong:
        return path + ": not a program file (a regular file of at most " +
               std::to_string(kMaxScriptFileBytes) + " bytes)";
    }
    return "";
}

std::unique_ptr<ScriptProgram> loadScriptProgram(const std::string& name) {
    return loadScriptProgramFrom(pathBesideProgram("zo3.plg"), name);
}

void beginPictureDrawing(float width, float height) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);
    // Picture coordinates are pixels, origin at the bottom left.
    glTranslatef(-1, -1, 0);
    // A point is scaled before it is translated: at width 1024, x of 0, 512 and 1024 becomes 0, 1
    // and 2, then -1, 0 and 1. Width and height must not be zero.
    glScalef(2.0f / width, 2.0f / height, 1);
    glShadeModel(GL_FLAT);
}

void runScriptProgram(ScriptProgram& program, float width, float height, float grey,
                      float alfa) {
    if (!program.loaded()) return;

    beginPictureDrawing(width, height);
    // Alpha 1 with this blend: each pixel becomes grey + below * (1 - grey).
    glColor3f(grey, grey, grey);

    program.w->setFloat(width);
    program.h->setFloat(height);
    program.alfa->setFloat(alfa);
    // Without this, a program that assigns nothing to out would show the previous picture again.
    // The program's own variables are not reset and keep their values between frames.
    program.out->setPicture(nullptr);

    startStepCount(program.name);
    program.root->exec();

    // getPicture gives a copy, released at the end of this statement; out keeps its own until the
    // next run.
    if (PicturePtr picture = program.out->getPicture()) picture->draw(Matrix3::identity());
    glDisable(GL_BLEND);
}

}  // namespace zo3
