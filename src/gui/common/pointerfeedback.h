#pragma once

class Form1;
class Form2;
class Form3;

// Pointer feedback: the hand over a window's push buttons, the arrow over its
// background, frames, text boxes and entry list, neither while the window
// shows the hourglass. Other controls leave the pointer as it is.
void installPointerFeedback(Form1& window);
void installPointerFeedback(Form2& window);
void installPointerFeedback(Form3& window);
