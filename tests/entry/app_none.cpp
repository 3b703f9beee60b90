// A program that links the entry library's process entry but registers no
// application class.
