# bash completion for tolvu; installed as share/bash-completion/completions/tolvu
# (bash-completion loads it the first time "tolvu" is completed). It needs
# nothing from bash-completion itself, so it can also be sourced on its own.

_tolvu()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local before=${COMP_WORDS[COMP_CWORD-2]}
    local counts="0 1 2 4 8"
    local options="-0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -T --threads= -C -t --test -l --list --exclude= --null --no-recompress --single-stream --no-same-owner -f --force -q"
    options+=" -u --update --versions"
    options+=" --stdin-name= -O --to-stdout"
    options+=" --plan= --code-segment= --join --list-segments --decode-segment= --join-pieces"
    options+=" -h --help -V --version"
    COMPREPLY=()
    command -v nproc >/dev/null 2>&1 && counts+=" $(nproc)"

    # "--threads=N" reaches us as three words, since '=' breaks words.
    if [[ $cur == = && ( $prev == --threads || $prev == --exclude || $prev == --plan || $prev == --code-segment ||
                         $prev == --decode-segment || $prev == --stdin-name ) ]]; then
        cur=
        prev+==
    elif [[ $prev == = && ( $before == --threads || $before == --exclude || $before == --plan ||
                            $before == --code-segment || $before == --decode-segment || $before == --stdin-name ) ]]; then
        prev=$before=
    fi
    # Candidates go in by mapfile, one per line of compgen's output: one
    # element each, whatever IFS is (a word split on IFS alone came back as
    # a single "-0<newline>-1..." candidate).
    case $prev in
        -T | -[!-]*T | --threads | --threads=)
            mapfile -t COMPREPLY < <(compgen -W "$counts" -- "$cur")
            return
            ;;
        -C | -[!-]*C)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --plan | --plan=)
            mapfile -t COMPREPLY < <(compgen -W "$counts" -- "$cur")
            return
            ;;
        --code-segment | --code-segment= | --decode-segment | --decode-segment=)
            # A segment number: the archive or plan says how many there are.
            compopt +o default +o bashdefault 2>/dev/null
            return
            ;;
        --exclude | --exclude= | --stdin-name | --stdin-name=)
            # A pattern, or the name to store standard input under: nothing to offer.
            compopt +o default +o bashdefault 2>/dev/null
            return
            ;;
    esac

    # What the words so far say: an archive named yet, -l, -h or -V given,
    # "--" met. Options may come after the archive too.
    local i word archive= listing= finished= ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $ended ]]; then
            [[ -z $archive ]] && archive=$word
            continue
        fi
        case $word in
            --) ended=1 ;;
            --threads | --exclude | --plan | --code-segment | --decode-segment | --stdin-name)
                [[ ${COMP_WORDS[i+1]} == = ]] && ((i++))
                ((i++))
                ;;
            --list) listing=1 ;;
            --help | --version) finished=1 ;;
            --*) ;;
            -*[TC]) ((i++)) ;;  # -T or -C last in its word: the value is the next one
            -*[TC]*) ;;         # the rest of the word is the value
            -*[hV]*) finished=1 ;;
            -*l*) listing=1 ;;
            -?*) ;;
            *) [[ -z $archive ]] && archive=$word ;;
        esac
    done
    if [[ -n $finished || ( -n $listing && -n $archive ) ]]; then
        compopt +o default +o bashdefault 2>/dev/null
        return
    fi

    if [[ $cur == -* && -z $ended ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    # The archive, the files to compress or the names to extract: left to
    # readline's own file name completion (complete -o default), which
    # handles every character a name may hold.
}

complete -o bashdefault -o default -F _tolvu tolvu
