# State of the package in the interpreter session: the report language and the
# tables of the connected database.
.state <- new.env(parent = emptyenv())
.state$language <- "us"
.state$tables <- NULL     # named list of data frames, one per table
.state$source <- NULL     # the database file (or folder) they came from
.state$database <- NULL   # the database file connect() read, for the indicators
.state$tenrod <- NULL     # the application that reads it
