// The dialogue table of the main build: each step's time-outs (seconds)
// and expected reply code, and the time a connection may take.
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

smtp_command command_list[SMTP_COMMANDS] = {
    {0, 0, 900, 220, 402},     {1, 900, 900, 250, 301},   {2, 900, 900, 235, 302},
    {3, 900, 900, 334, 303},   {4, 900, 900, 334, 304},   {5, 900, 900, 334, 305},
    {6, 900, 900, 335, 306},   {7, 900, 900, 334, 407},   {8, 900, 900, 235, 406},
    {9, 900, 900, 250, 300},   {10, 900, 900, 250, 309},  {11, 900, 360, 354, 307},
    {12, 540, 0, 0, 415},      {13, 1620, 900, 250, 310}, {14, 900, 900, 221, 308},
    {15, 900, 900, 220, 413},
};

const i64 smtp_connect_ms = 30000;
