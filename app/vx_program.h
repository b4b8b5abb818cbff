// What the program's assembly gives the documents it makes: the node editors
// of every tree document and the dialogs of the project documents.
#pragma once

#include "app/frame/vx_hierarchydoc.h"
#include "app/project/vx_prjdoc.h"

const VXNodeEditors& ProgramNodeEditors();
// The project dialogs new project documents are given: those a test set
// with SetProjectDialogs, else the program's.
const VXPrjDocDialogs& ProgramProjectDialogs();
// Another set of project dialogs for the project documents made from here
// on (null: the program's again); dialogs must outlive those documents.
void SetProjectDialogs(const VXPrjDocDialogs* dialogs);
// A new project document on node (null: none) with the program's editors
// and dialogs and the next document id; null when it cannot be made.
VXPrjDoc* NewProgramProjectDocument(tk::Application* app, Node* node);
