#include "app/project/vx_playlist_job.h"

#include <memory>
#include <new>

#include "app/frame/vx_app.h"
#include "app/frame/vx_setup.h"
#include "app/project/vx_playlist.h"
#include "app/project/vx_prjdoc.h"
#include "lib/kt_global.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"

bool ImportPlaylistProject(VXApp& app) {
  VXSetup& setup = TheSetup;
  std::string playlist, cleaned;
  if (!vxplaylist::AskPaths(vxplaylist::kMsgBadPlaylist, setup.lastPlaylist, setup.lastPlaylistSaveFolder, playlist,
                            cleaned))
    return false;
  const bool numbered = setup.GetPlaylistNumbering();

  // The track comes first so that the entries get its name rules as they
  // are added: 8.3 names for the numbered layout, Joliet names otherwise.
  std::unique_ptr<ISO_Track> track(new (std::nothrow) ISO_Track());
  std::unique_ptr<FileNode> root(new (std::nothrow) FileNode());
  if (root) root->Names().SetName("Root");
  if (!track || !root || !track->AddChild(root.get())) {
    KT_Global::ErrorBox(vxplaylist::kMsgNoProject);
    return false;
  }
  FileNode* folder = root.release();
  track->SetDataPreparer(setup.GetCompany());
  track->SetSystemId(setup.GetSystemName());
  track->SetNameMode(numbered ? kNameLevel1 : kNameJoliet);
  // The reader says why it could not read; no project is made then.
  const vxplaylist::Result read = numbered ? app.ReadPlaylistNumbered(folder, playlist, cleaned)
                                           : app.ReadPlaylist(folder, playlist, cleaned);
  if (!read.done) return false;

  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  if (!project || !project->AddChild(track.get())) {
    KT_Global::ErrorBox(vxplaylist::kMsgNoProject);
    return false;
  }
  track.release();
  project->SetExpanded(true);
  if (!app.OpenProjectDocument(std::move(project), true)) {
    KT_Global::ErrorBox(vxplaylist::kMsgNoProject);
    return false;
  }
  return true;
}
