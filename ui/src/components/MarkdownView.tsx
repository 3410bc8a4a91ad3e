// Renders CommonMark (no extensions) with the launcher's element styles.
import Box from "@mui/material/Box";
import Link from "@mui/material/Link";
import Typography from "@mui/material/Typography";
import Markdown, { type Components } from "react-markdown";

const textColor = "#bebebe";

export const markdownComponents: Components = {
  p: ({ children }) => (
    <Typography variant="body1" sx={{ mb: 2, pl: 1, color: textColor }}>
      {children}
    </Typography>
  ),
  h1: ({ children }) => (
    <Typography variant="f1" component="h1">
      {children}
    </Typography>
  ),
  h2: ({ children }) => (
    <Typography variant="h3" sx={{ pb: 2 }}>
      {children}
    </Typography>
  ),
  h3: ({ children }) => <Typography variant="h4">{children}</Typography>,
  h4: ({ children }) => <Typography variant="h5">{children}</Typography>,
  h5: ({ children }) => <Typography variant="h6">{children}</Typography>,
  h6: ({ children }) => <Typography variant="h6">{children}</Typography>,
  a: ({ href, children }) => <Link href={href}>{children}</Link>,
  ul: ({ children }) => (
    <Box component="ul" sx={{ color: textColor }}>
      {children}
    </Box>
  ),
  ol: ({ children, start }) => (
    <Box component="ol" start={start} sx={{ color: textColor }}>
      {children}
    </Box>
  ),
  li: ({ children }) => <li>{children}</li>,
};

export function MarkdownView({ content }: { content: string }) {
  return <Markdown components={markdownComponents}>{content}</Markdown>;
}
