// Printing the open document with its form values and unsaved edits. The shell offers printing
// once this module exports printDoc().
