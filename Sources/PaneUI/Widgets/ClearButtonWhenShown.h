#pragma once
// A line edit's clear button, set up when the field is first shown. The button's symbol is the
// first image file the style reads, and the first read loads every image format plugin: a field
// that stays hidden (the find bar of a preview that is never opened) does not pay for that.

class QLineEdit;

namespace zorvik::paneui {

// At once when the field is visible already, else on its first show.
void enableClearButtonWhenShown(QLineEdit& field);

}  // namespace zorvik::paneui
