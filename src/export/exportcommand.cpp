// Export of a journal to a text file or a word-processor document.
#include "app/form1.h"

void Form1::PushButton6_Click()
{
}
