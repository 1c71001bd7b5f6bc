// The overlap repair as the move, resize and alignment roads offer it when
// the queue refused their change: the questions and notes in message boxes
// over the active window, the restart through the program's power function.
#pragma once

class IDisk;

// pDisk: the disk as read from the disks (the first layout snapshot); a disk
// whose table has no overlapping entries is left alone without a question.
void CorrectOverlap(IDisk* pDisk);
