#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "launcher/controls/shown_path.h"

class QLineEdit;
class QPushButton;

// The program's one window: a path box, a port box and three buttons at fixed places, a fixed
// frame without a maximise box, and Esc to close. Creating it prepares the site folder. A right
// click outside the text boxes opens the options menu.
class MainWindow : public QWidget {
  public:
    // The outer size of the window, frame and title bar included.
    static constexpr QSize kOuterSize{231, 142};

    MainWindow();

    QLineEdit* path_box() const { return path_box_; }
    QLineEdit* port_box() const { return port_box_; }
    QPushButton* start_button() const { return start_button_; }

    // Puts a folder's path into the path box. Its bytes are kept, so base_path() gives them back
    // even where the box can only show them in part (a name that is not UTF-8).
    void show_base_path(std::string_view path);

    // The folder the path box names at the moment of asking, as the bytes of a file-system path:
    // the path last put there while the box still shows it, otherwise the box's text as UTF-8.
    std::string base_path() const;
    // The port box's text at the moment of asking.
    QString port_text() const;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Reaches the window from the labels, the buttons and the empty area; the text boxes keep
    // their own edit menus.
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QLineEdit* path_box_;
    ShownPath shown_path_;
    QLineEdit* port_box_;
    QPushButton* start_button_;
};
