// The end of a write job as the user meets it: a finished write leaves the
// dialog open with its outcome and only the close button.
#pragma once

#include <gtest/gtest.h>

#include "app/device/vx_writedlg.h"

namespace devtest {

// Nothing for a dialog that closed itself (failure, cancel, test write).
// A finished one says "Schreibvorgang abgeschlossen", has hidden Schreiben
// and relabelled Abbrechen "&Schließen", now the default button (Enter)
// with the focus; that button closes it.
inline void CloseFinishedWrite(VXWriteDlg& d) {
  if (!d.IsOpen()) return;
  ASSERT_TRUE(d.IsCompleted()) << "an open dialog after the job is a finished one";
  EXPECT_FALSE(d.IsBusy());
  EXPECT_EQ(d.GetControl(VXWriteDlg::kStatusText)->GetText(), "Schreibvorgang abgeschlossen");
  EXPECT_FALSE(d.GetControl(VXWriteDlg::kWrite)->IsVisible());
  tk::Control* close = d.GetControl(VXWriteDlg::kCancelButton);
  EXPECT_EQ(close->GetText(), "&Schließen");
  EXPECT_TRUE(close->IsEnabled());
  EXPECT_TRUE(close->IsDefault());
  close->Click();
  EXPECT_FALSE(d.IsOpen());
}

// Schreiben, then the close button of the finished job.
inline void WriteAndClose(VXWriteDlg& d) {
  d.GetControl(VXWriteDlg::kWrite)->Click();
  CloseFinishedWrite(d);
}

}  // namespace devtest
