// Controls, the row table, the status bar and the tool bar.
//
// A control reports to its window's DoControl: in a dialog a push button
// reaches DoButton(id), a check box DoCheckBox(id), a radio button
// DoRadioButton(id), an edit DoEditChanged(id), a list DoListChanged(id) and
// DoListDouble(id); in other windows buttons send their command through
// DoCommand. Check boxes and radio buttons do not change their state
// themselves: the handler calls SetChecked.
#pragma once

#include <string>
#include <vector>

#include "platform/tk/tk_core.h"

class QAbstractButton;

namespace tk {

class Control : public View {
 public:
  Control(View* enclosure, ControlKind kind, int id, const Rect& frame, const std::string& text,
          unsigned flags = 0, int image = 0);
  ~Control() override;

  ControlKind GetKind() const { return kind_; }

  std::string GetText() const;
  void SetText(const std::string& text);

  bool IsChecked() const;
  void SetChecked(bool on);

  // Lists (list box, list button, list edit).
  void AddItem(const std::string& text);
  void ClearItems();
  int CountItems() const;
  std::string GetItem(int index) const;
  // Selected index, -1 when none.
  int GetSelectedItem() const;
  void SelectItem(int index);

  // Push buttons: the button Enter presses in its dialog (one at a time:
  // the dialog's other buttons give it up).
  void SetDefault();
  bool IsDefault() const;

  // Icons and pictures.
  void SetImage(int imageId);
  int GetImage() const { return image_; }

  // What a user does (tests drive controls through these, which take the
  // same path as a real click).
  void Click();
  void DoubleClick();

 private:
  void HandOverToggles(QAbstractButton* b);

  ControlKind kind_;
  int image_ = 0;
};

// The row table: rows are virtual (the table asks RowText for the rows it
// shows), columns are the tab-separated parts of a row's text.
class Table : public Control {
 public:
  Table(View* enclosure, int id, const Rect& frame, const std::string& title, bool hScroll = true,
        bool vScroll = true);
  ~Table() override;

  // Headings ("Name\tGröße") and widths in characters of the table's font.
  void SetColumns(const std::string& headings, const std::vector<int>& widthsInChars);
  const std::vector<int>& GetColumnChars() const { return columnChars_; }
  // The width of text in the table's font, in pixels.
  int TextWidth(const std::string& text) const;

  // A new count clears the selection; the same count only shows the rows
  // again.
  void SetRowCount(int rows);
  int GetRowCount() const { return rows_; }
  // Texts changed: show the rows again.
  void RefreshRows();

  // Row contents (override): tab-separated text and its colour.
  virtual std::string RowText(int row);
  virtual Rgb RowColour(int row);

  // Selection in the control. These do not report changes.
  bool IsRowSelected(int row) const;
  void SelectRow(int row, bool on);
  void SelectAllRows();
  void ClearSelection();
  std::vector<int> GetSelectedRows() const;
  int GetCurrentRow() const;
  void ScrollToRow(int row);

  // Commands: selection changes and opening (double click, Enter).
  void SetSelectCommand(int command) { selectCommand_ = command; }
  int GetSelectCommand() const { return selectCommand_; }
  void SetOpenCommand(int command) { openCommand_ = command; }
  int GetOpenCommand() const { return openCommand_; }

  // The user changed the selection of one row: DoUser(kRowSelected,
  // RowSelection*), once per changed row in row order. The default sends
  // DoCommand(select command, RowSelection*) (bubbling to the window).
  static constexpr int kRowSelected = 101;
  struct RowSelection {
    int row;
    bool selected;
  };
  void DoUser(int code, void* data) override;
  // Double click on a row or Enter: DoCommand(open command, nullptr).
  virtual void DoOpen();

  // Keys other than Enter arrive here; the default lets the control
  // navigate (arrows, page keys, space). HandleControlKey does that for a
  // key that arrived elsewhere.
  void DoKey(int key, bool shift, bool control) override;
  void HandleControlKey(int key, bool shift, bool control);

  // Mouse events go on to the enclosure (in its coordinates) after the
  // control has handled them.
  void DoMouseDown(Point p, bool shift, bool control) override;
  void DoMouseUp(Point p, bool shift, bool control) override;
  void DoMouseMove(Point p, bool shift, bool control) override;
  void DoMouseDouble(Point p, bool shift, bool control) override;

  // Copy of the selected rows (cmd::kCopy): one line per row.
  void DoMenuCommand(int command) override;
  std::string SelectedRowsText();

  void SetGridColour(Rgb c);
  void SetHeadingColour(Rgb c);
  void SetHeadingFont(const Font& f);
  void DoSetFont(const Font& font) override;

  // For the toolkit.
  struct Model;
  void SelectionChangedByUser(const std::vector<int>& rowsOn, const std::vector<int>& rowsOff);

 private:
  Model* model_ = nullptr;
  int rows_ = 0;
  std::vector<int> columnChars_;
  int selectCommand_ = cmd::kNone;
  int openCommand_ = cmd::kNone;
  int reporting_ = 0;
};

// A status bar at the bottom of a window (or of the task window).
class StatusBar : public View {
 public:
  explicit StatusBar(Window* window);
  ~StatusBar() override;
  // width: < 0 takes the remaining width, 0 fits the text, > 0 pixels.
  void AddField(int id, const std::string& text, float width = 0);
  void SetFieldText(int id, const std::string& text);
  std::string GetFieldText(int id) const;
  int CountFields() const;
  // 0 while hidden.
  float GetHeight() const;
};

// A tool bar at the top of a window (or of the task window). A button sends
// its command: on the task window as a menu command, on a document window
// through the window's DoCommand.
class ToolBar : public View {
 public:
  explicit ToolBar(Window* window);
  void AddButton(int command, int imageId, const std::string& tip = std::string());
  void AddGap();
  void EnableButton(int command, bool on);
  bool IsButtonEnabled(int command) const;
  bool HasButton(int command) const;
  // Presses a button as the user does.
  void PressButton(int command);
  // 0 while hidden.
  float GetHeight() const;
};

}  // namespace tk
