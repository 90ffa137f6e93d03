#pragma once
// Work a hidden widget needs only once it is on screen, done on its first show. The clear button
// of a search field and a button's tinted symbol each read an image: the first image file read
// loads every image format plugin, and a widget that stays hidden (the find bar of a preview
// never opened, the path bar's archive buttons) need not pay for either.

#include <functional>

class QLineEdit;
class QWidget;

namespace zorvik::paneui {

// Runs `work` at once when the widget is visible already, else once, on its first show (before
// it is painted). Nothing runs when the widget goes before it is shown.
void onFirstShow(QWidget& widget, std::function<void()> work);

// The field's clear button, set up on the field's first show.
void enableClearButtonWhenShown(QLineEdit& field);

}  // namespace zorvik::paneui
