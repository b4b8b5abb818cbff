// The project file ".VXP": one record, the project's, with the tracks and
// the data track's tree nested inside (each node writes its own record).
// Saving goes through a private temporary file beside the target that is
// renamed over it, so a failed save never damages the old file. Loading
// checks every count, length, type and nesting; a damaged or hostile file
// gives a message and no project at all.
#pragma once

#include <memory>
#include <string>

class KT_File;
class Node_CDProject;

namespace prjfile {

enum MessageId {
  kMsgLoadFailed = 3108,  // "Fehler beim Laden der Datei '%s'"
};

// Writes project to path. False with a text for the user in *error; the old
// file at path is then unchanged. The data track's modified flag is cleared
// on success.
bool SaveProject(Node_CDProject& project, const std::string& path, std::string* error = nullptr);

// Reads a project file. Null with a text for the user in *error when the
// file cannot be read or is damaged (message 3108 with the path, and what
// was wrong). Nothing is shown here except what the node factory shows for
// an unknown record type (message 2072).
std::unique_ptr<Node_CDProject> LoadProject(const std::string& path, std::string* error = nullptr);

// The same from an open stream positioned at the record (fuzzing, tests).
// name is used in the message.
std::unique_ptr<Node_CDProject> LoadProjectFrom(KT_File& file, const std::string& name,
                                                std::string* error = nullptr);

}  // namespace prjfile
