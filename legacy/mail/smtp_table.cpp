// The dialogue table of the older build, with its shorter time-outs
// (seconds), and the time a connection may take.
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

smtp_command command_list[SMTP_COMMANDS] = {
    {0, 0, 300, 220, 402},     {1, 300, 300, 250, 301},  {2, 300, 300, 235, 302},
    {3, 300, 300, 334, 303},   {4, 300, 300, 334, 304},  {5, 300, 300, 334, 305},
    {6, 300, 300, 335, 306},   {7, 300, 300, 334, 407},  {8, 300, 300, 235, 406},
    {9, 300, 300, 250, 300},   {10, 300, 300, 250, 309}, {11, 300, 120, 354, 307},
    {12, 180, 0, 0, 415},      {13, 180, 300, 250, 310}, {14, 300, 300, 221, 308},
    {15, 300, 300, 220, 413},
};

const i64 smtp_connect_ms = 20000;
