#!/bin/sh
# Stand-in for the R interpreter in the runner's tests. Like R under a terminal with
# echo off it prints a banner and "> ", reads one line at a time, never repeats what
# it reads, prints "+ " while a command is incomplete, and runs the two prefixes the
# console puts before hidden and shown commands.

# Prints the argument with R's string escapes \" and \\ undone.
unescape() {
    printf '%s' "$1" | sed -e 's/\\\(.\)/\1/g'
}

run() {
    line=$1
    case $line in
    'cat("¤¤");'*)
        printf '¤¤'
        run "${line#'cat("¤¤");'}"
        return ;;
    'cat("\n> '*)
        body=${line#'cat("\n> '}
        printf '\n> %s\n' "$(unescape "${body%%'\n");'*}")"
        run "${body#*'\n");'}"
        return ;;
    esac
    case $line in
    '' | 'x <- 1' | 'invisible()') ;;
    '1+1') printf '[1] 2\n' ;;
    'sum(1,2)') printf '[1] 3\n' ;;
    'slow') printf 'part one\n'; sleep 1; printf 'part two\n' ;;
    'hang') sleep 30 ;;
    'utf8') printf 'r\303\251sum\303\251 \302\244\n' ;;
    'env') env ;;
    'q(status=3)') exit 3 ;;
    *) printf '[echo] %s\n' "$line" ;;
    esac
}

printf 'Fake R for the runner tests\n\n> '
partial=
while IFS= read -r line; do
    line=$partial$line
    case $line in
    *'(' | *',')
        partial=$line
        printf '+ '
        continue ;;
    esac
    partial=
    run "$line"
    printf '> '
done
