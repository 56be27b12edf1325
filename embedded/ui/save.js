// Saving edits into a new PDF with pdf-lib. The shell offers saving once this module exports
// saveEdits({ openSaved }).
