/*
 * Replaces the show's content while it runs and words what happened. A reload builds the new
 * programs, pictures and scene sets beside the old ones, and then either swaps them in or puts the
 * run back as it was. ContentReloader wraps this: it keeps digests of the pieces last loaded,
 * compares them with the files after a good load and turns the difference into one line. playFrame
 * covers the other kind of failure, a program that breaks while it runs, by dropping it until a
 * later reload brings it back. Loading and freeing touch GL textures, so they need the show's
 * context current.
 */
#include "tools/play/reload.h"

#include "mesh/scene_set.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/texture.h"
#include "script/error.h"
#include "script/program.h"
#include "show/show.h"
#include "timeline/content_names.h"
#include "tools/play/session.h"

#include <GL/gl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zo3::play {
namespace {

// Why a section that loaded before does not load now.
std::string sectionFault(const std::string& file, const ScriptProgram& program, const char* name) {
    // Loaded gives an empty text; reloadShowContent asks only about sections that did not load.
    switch (program.status) {
    case ScriptLoadStatus::FileMissing:
        return file + ": cannot open the script file";
    case ScriptLoadStatus::SectionMissing:
        return file + ": no section " + name;
    case ScriptLoadStatus::SectionUnclosed:
        return file + ": section " + name + " has no \"};\" line after it";
    case ScriptLoadStatus::FileTooLong:
        return file + ": not a program file (a regular file of at most " +
               std::to_string(kMaxScriptFileBytes) + " bytes)";
    case ScriptLoadStatus::Loaded:
        break;
    }
    return "";
}

// Frees just the GL texture, where id 0 means there is none; the record stays with its owner.
void deleteTexture(ImageRecord* picture) {
    if (picture != nullptr && picture->texture != 0) glDeleteTextures(1, &picture->texture);
}

// FNV-1a: a change of any byte changes the digest, for all practical purposes.
template <typename Bytes>
std::uint64_t digest(const Bytes& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const auto byte : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, so text
        // and byte vectors with the same content get the same digest.
        h ^= static_cast<unsigned char>(byte);
        h *= 1099511628211ull;
    }
    return h;
}

// "a, b changed, c added, d gone", names in alphabetical order, or "".
std::string changesOf(const std::map<std::string, std::uint64_t>& before,
                      const std::map<std::string, std::uint64_t>& after, const char* prefix) {
    // The maps are sorted, so the names come out in alphabetical order. Digests {a:1, b:2} before
    // and {a:9, c:3} after, with the prefix "section ", give "section a changed, section c added,
    // section b gone".
    std::vector<std::string> changed, added, gone;
    for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (old == before.end()) added.push_back(name);
        else if (old->second != bytes) changed.push_back(name);
    }
    for (const auto& [name, bytes] : before) {
        if (after.find(name) == after.end()) gone.push_back(name);
    }
    std::string text;
    auto list = [&](const std::vector<std::string>& names, const char* what) {
        if (names.empty()) return;
        if (!text.empty()) text += ", ";
        // The prefix stands once for a group and not once for a name: "section a, b changed".
        text += prefix;
        for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", " : "") + names[i];
        text += what;
    };
    list(changed, " changed");
    list(added, " added");
    list(gone, " gone");
    return text;
}

}  // namespace

ContentPieces readContentPieces(const std::string& directory) {
    const std::vector<std::string> files = watchedFiles(directory);
    ContentPieces pieces;
    try {
        Archive archive;
        if (openArchive(archive, files[kWatchedArchive])) {
            for (const ArchiveEntry& entry : archiveEntries(archive)) {
                if (auto bytes = readEntryBytes(archive, entry.name)) {
                    pieces.entries[entry.name] = digest(*bytes);
                }
            }
        }
    } catch (const DataError&) {
        // A damaged archive has no pieces to compare.
    }
    for (const char* name : kProgramNames) {
        const ScriptSection section = cutScriptSection(files[kWatchedScript], name);
        // A section that cannot be cut is left out, so one that was there before shows up as
        // "gone" in changesOf.
        if (section.status == ScriptLoadStatus::Loaded) pieces.sections[name] = digest(section.text);
    }
    return pieces;
}

ContentSources readContentSources(const std::string& directory) {
    ContentSources sources;
    std::ifstream file(directory + "/" + kContentSourcesFile);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t tab = line.find('\t');
        // A record is a name, a tab and a source. Lines without a tab, or with nothing on one side
        // of the first one, are skipped; a later line for the same name replaces the earlier.
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
        sources[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return sources;
}

std::string describeReload(const std::string& directory, const ContentPieces& before,
                           const ContentPieces& after, const ContentSources& sources) {
    const std::vector<std::string> files = watchedFiles(directory);
    const auto script = sources.find("zo3.plg");
    // Without a record for the script, the line names the built file in the content directory.
    const std::string scriptFile = script != sources.end() ? script->second : files[kWatchedScript];
    std::string entries = changesOf(before.entries, after.entries, "");
    // The sources of the entries changed or added, each once, in order.
    std::vector<std::string> from;
    // Walks the new entries, so one that is gone adds no source. Two entries made from the same
    // scene file name it once. A source is collected only for an entry that changed or was added,
    // so the "(from ...)" part always has text in front of it.
    for (const auto& [name, bytes] : after.entries) {
        const auto old = before.entries.find(name);
        const auto source = sources.find(name);
        if ((old == before.entries.end() || old->second != bytes) && source != sources.end() &&
            std::find(from.begin(), from.end(), source->second) == from.end()) {
            from.push_back(source->second);
        }
    }
    if (!from.empty()) {
        entries += " (from ";
        for (std::size_t i = 0; i < from.size(); ++i) entries += (i > 0 ? ", " : "") + from[i];
        entries += ")";
    }
    const std::string sections = changesOf(before.sections, after.sections, "section ");
    if (entries.empty() && sections.empty()) {
        return files[kWatchedArchive] + " and " + scriptFile + " loaded again: nothing changed";
    }
    if (sections.empty()) return files[kWatchedArchive] + " loaded again: " + entries;
    if (entries.empty()) return scriptFile + " loaded again: " + sections;
    return files[kWatchedArchive] + " and " + scriptFile + " loaded again: " + entries + "; " +
           sections;
}

// loaded_ is read through the member directory_, as the parameter has been moved from by then.
// This relies on directory_ being declared before loaded_ in the class, because members are
// initialised in that order.
ContentReloader::ContentReloader(std::string directory, float meshThreshold)
    : directory_(std::move(directory)),
      meshThreshold_(meshThreshold),
      loaded_(readContentPieces(directory_)) {}

// On a fault loaded_ stays as it is, so the next good load is compared with the content that is
// really running and not with the files that failed.
std::string ContentReloader::reload() {
    const ContentSources sources = readContentSources(directory_);
    std::string fault = reloadShowContent(directory_, meshThreshold_);
    if (!fault.empty()) {
        // The build copies the script byte for byte: its lines are the
        // source's, so a fault in it is placed in the source.
        const std::string built = watchedFiles(directory_)[kWatchedScript];
        const auto script = sources.find("zo3.plg");
        // rfind from position 0 is a test for a prefix. "DIR/zo3.plg:12:3: ..." becomes
        // "content/zo3.plg:12:3: ..." when the record names that source; a fault in the archive is
        // left alone.
        if (script != sources.end() && fault.rfind(built + ":", 0) == 0) {
            fault.replace(0, built.size(), script->second);
        }
        return fault;
    }
    ContentPieces now = readContentPieces(directory_);
    std::string line = describeReload(directory_, loaded_, now, sources);
    loaded_ = std::move(now);
    return line;
}

// Works like a transaction. The new programs and pictures are held in locals and the new scene
// sets are appended to the run's list, while slots, active scene and threshold are copied first so
// that keepTheOld can restore them.
std::string reloadShowContent(const std::string& directory, float meshThreshold) {
    ShowContent& content = showRun().content;
    SceneRun& scenes = sceneRun();
    const std::vector<std::string> files = watchedFiles(directory);

    Archive archive;
    std::unique_ptr<ScriptProgram> programs[kProgramCount];
    std::unique_ptr<ImageRecord> pictures[kPictureCount];
    SceneSlot slotsBefore[kSceneSlotCount];
    std::copy(std::begin(scenes.slots), std::end(scenes.slots), slotsBefore);
    const SceneSlot activeBefore = scenes.activeScene;
    const float thresholdBefore = scenes.meshThreshold;
    // Marks the border in loadedSets: sets before this index are the old ones, those from it on
    // were added by this load. A failure erases the second part, a success the first.
    const std::size_t setsBefore = scenes.loadedSets.size();

    // Everything loaded so far goes; the run is as it was.
    auto keepTheOld = [&](std::string fault) {
        // The loaded textures have to be deleted by hand, since the records in the local array go
        // away when the function returns and their ids with them. Entries not yet loaded are null
        // and are passed over.
        for (auto& picture : pictures) deleteTexture(picture.get());
        std::copy(std::begin(slotsBefore), std::end(slotsBefore), scenes.slots);
        scenes.activeScene = activeBefore;
        scenes.meshThreshold = thresholdBefore;
        scenes.loadedSets.erase(scenes.loadedSets.begin() + static_cast<long>(setsBefore),
                                scenes.loadedSets.end());
        // Callers show the fault as one line, so a newline at its end is cut.
        if (!fault.empty() && fault.back() == '\n') fault.pop_back();
        return fault;
    };

    try {
        if (!openArchive(archive, files[kWatchedArchive])) {
            return keepTheOld(files[kWatchedArchive] + ": cannot open the archive");
        }
        for (int i = 0; i < kProgramCount; ++i) {
            programs[i] = loadScriptProgramFrom(files[kWatchedScript], kProgramNames[i]);
            // A missing section is a fault only if the running content has that program loaded.
            // One that was absent before may stay absent, and a program playFrame has dropped
            // counts as absent too.
            const bool hadIt = content.programs[i] != nullptr && content.programs[i]->loaded();
            if (!programs[i]->loaded() && hadIt) {
                return keepTheOld(
                    sectionFault(files[kWatchedScript], *programs[i], kProgramNames[i]));
            }
        }
        SceneSetBatch sets(archive, sceneSetRequests(), meshThreshold);
        for (int i = 0; i < kPictureCount; ++i) {
            pictures[i] = loadTexture(archive, kPictureEntryNames[i]);
            if (pictures[i] == nullptr) {
                return keepTheOld(entryLabel(archive, kPictureEntryNames[i]) + ": no such entry");
            }
        }
        // Stands inside the try, so that an error it throws also leads to keepTheOld. The old
        // content must not be touched before this has returned.
        sets.finish();
    } catch (const DataError& error) {
        return keepTheOld(error.what());
    } catch (const ScriptError& error) {
        return keepTheOld(error.located());
    } catch (const std::bad_alloc&) {
        return keepTheOld(directory + ": out of memory loading the content");
    }

    // The new content is complete: the old goes, GL objects included.
    scenes.loadedSets.erase(scenes.loadedSets.begin(),
                            scenes.loadedSets.begin() + static_cast<long>(setsBefore));
    // From here on there is no way back to the old content, so a step that can refuse the load
    // belongs above, in the try.
    for (int i = 0; i < kProgramCount; ++i) content.programs[i] = std::move(programs[i]);
    for (int i = 0; i < kPictureCount; ++i) {
        // The old texture is deleted first: once the record is replaced, its id is lost.
        deleteTexture(content.pictures[i].get());
        content.pictures[i] = std::move(pictures[i]);
    }
    // Loading read from the local archive; the run's own is exchanged last, when everything else
    // is in place.
    showArchive() = std::move(archive);
    return "";
}

// Returns what runFrame returns, or 1 after a script error: runPlayLoop takes 0 as the end of the
// show, and a broken program should not end it.
int playFrame(FrameClock& clock, const std::string& scriptFile,
              const std::function<void(const std::string&)>& report) {
    try {
        return runFrame(clock);
    } catch (const ScriptError& error) {
        // Only the state's own program runs in a frame.
        ShowRun& run = showRun();
        // The scene state doubles as the index of its program, so it is checked against the range
        // before it is used as one.
        const int program = run.timeline.sceneState;
        std::string line = error.located();
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // A run-time error may carry no file name; the script's path is put in front so that the
        // report says where to look.
        if (error.file().empty()) line = scriptFile + ": " + line;
        report(line + " (left out until the content is loaded again)");
        // Dropping the program keeps the same error from being reported again on the next frame. A
        // good reload fills the slot again.
        if (program >= 0 && program < kProgramCount) run.content.programs[program].reset();
        return 1;
    }
}

}  // namespace zo3::play
