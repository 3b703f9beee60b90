// A program that links the core library's process entry but registers no
// application class.
