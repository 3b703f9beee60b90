varying vec4 v_color;
varying vec2 v_texture_coord;
void main()
{
	v_color = gl_Color;
	v_texture_coord = gl_MultiTexCoord0.xy;
	gl_Position = gl_ProjectionMatrix*(gl_ModelViewMatrix*gl_Vertex);
}
//// fragment
uniform sampler2D diffuse_map;
varying vec4 v_color;
varying vec2 v_texture_coord;
void main()
{
	gl_FragColor = (v_color*texture2D(diffuse_map, v_texture_coord));
}
