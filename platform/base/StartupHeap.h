#pragma once
// The heap the game starts on. In its first second the game decodes its pictures and the drawing
// driver makes its copies of them and its programs, all in fresh memory that the system clears
// page by page as it is first touched; where first touches are dear (a virtual machine pays a
// trap for each 4 KiB page) that clearing is most of the start-up. Reserving one heap area at
// once, marked for large pages, lets the system clear it 2 MiB at a time where it offers large
// pages on request (Linux transparent huge pages set to "madvise" or "always"), and keeps freed
// blocks for the next ones instead of handing them back. All threads share that heap, so pictures
// decoded on worker threads profit too. Elsewhere nothing changes.
namespace plat {

// Call first thing in main, before other threads start. Safe to call more than once.
void PrepareStartupHeap();

} // namespace plat
