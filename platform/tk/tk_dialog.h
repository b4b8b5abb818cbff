// Dialogs built from dialog layouts by resource id, modal or modeless.
//
// Esc and the close box never close a dialog directly: they press its cancel
// button (the first of 310, 2, 160 that exists and is enabled; SetCancelId
// chooses another). Without such a button the dialog closes, unless a job is
// running (SetJobRunning), in which case the request is refused. Close()
// while a job runs is held back until the job ends, so a dialog is never torn
// down under its own job.
#pragma once

#include <string>

#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_core.h"

namespace tk {

class Dialog : public Window {
 public:
  // owner: the document (may be null). The layout is built by Create().
  Dialog(Document* owner, int resourceId);
  ~Dialog() override;

  // Commands go to the owner (not a window of it), else the application.
  Handler* NextHandler() const override;
  Document* GetOwner() const { return owner_; }

  int GetResourceId() const { return resourceId_; }

  // Builds the window and its controls from the layout and calls DoCreate.
  // False when the layout is missing.
  bool Create();
  // Runs the dialog modally (creating it first); returns when it closed.
  // Returns the id of the button that closed it (0 when none).
  virtual int DoModal();
  // Shows the dialog modeless (creating it first).
  bool ShowModeless();
  // Shown without a loop of its own, but the other windows take no input
  // while it is open: the window of a job that runs on the caller's stack
  // and pumps the messages itself.
  bool ShowOverJob();

  // Handlers.
  virtual void DoCreate() {}
  virtual void DoButton(int id);
  virtual void DoCheckBox(int id) { (void)id; }
  virtual void DoRadioButton(int id) { (void)id; }
  virtual void DoEditChanged(int id) { (void)id; }
  virtual void DoListChanged(int id) { (void)id; }
  virtual void DoListDouble(int id) { (void)id; }
  bool Close() override;
  void DoControl(Control& control, ControlEvent event) override;
  void DoKey(int key, bool shift, bool control) override;

  // Esc, the close box, the window manager's close: press cancel.
  void RequestCancel();
  void SetCancelId(int id) { cancelId_ = id; }
  int FindCancelId() const;

  void SetJobRunning(bool running);
  bool IsJobRunning() const { return jobRunning_; }

  // The button that closed it (set by DoButton before Close).
  int GetEndButton() const { return endButton_; }
  void SetEndButton(int id) { endButton_ = id; }

  // Moves the dialog so that the top-left corner of GetOuterFrame() (its
  // client area on the screen) is at topLeft.
  void MoveTo(Point topLeft);

 private:
  int resourceId_;
  Document* owner_;
  int cancelId_ = 0;
  int endButton_ = 0;
  bool jobRunning_ = false;
  bool closePending_ = false;
  bool created_ = false;
};

}  // namespace tk
